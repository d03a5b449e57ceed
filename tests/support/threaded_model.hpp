#pragma once
// The model of a threaded test component made by its (name, model) constructor: priority
// 128, one thread of its own. A test adds what else the model declares (its properties,
// inputs and outputs) to the copy it keeps.
#include "tarn/dataflow/definitions.hpp"

template <class Component>
TARNComponentDefinition ThreadedModel(const char* name) {
    TARNComponentDefinition model{};
    model.name = name;
    model.version = "1.0";
    model.factory = [](const char* instanceName, TARNComponentDefinition& record) -> TARNModuleBase* {
        return new Component(instanceName, record);
    };
    model.priority = 128;
    model.threadingModels = TARNComponentDefinition::Threaded;
    model.threaded = true;
    return model;
}
